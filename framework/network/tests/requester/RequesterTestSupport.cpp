/*
 * Builds a small archive on disk and puts DCMTK's query/retrieve server in front of it. The
 * constructor writes the images, has the index tool register them, writes the server's
 * configuration and only then starts the server, as each step reads what the one before it left.
 */
#include "RequesterTestSupport.h"

#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"

#include <fstream>

namespace reqtest
{
QueryRetrieveProvider::QueryRetrieveProvider(const std::string& folder,
                                             const std::vector<std::pair<std::string, unsigned short>>& peers)
{
    const std::string database = folder + "/db";
    std::filesystem::create_directories(database);
    std::vector<std::string> index = {LUMORA_TOOL_DCMQRIDX, database};
    std::vector<unsigned char> pixels(16 * 16);
    for (size_t i = 0; i < ARCHIVE.size(); ++i)
    {
        // A ramp with its own step per image, wrapping at 256: pixel 200 is 200 in image 0 and 144
        // (400 - 256) in image 1.
        for (size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = static_cast<unsigned char>(p * (i + 1));
        const std::string path = database + "/image" + std::to_string(i) + ".dcm";
        CDicomFile file(path.c_str(), "1.2.840.10008.1.2.1", nullptr, ARCHIVE[i].study, ARCHIVE[i].series, 16, 16, 1,
                        pixels.data());
        file.SetPatientName(ARCHIVE[i].patientName);
        file.SetPatientID(ARCHIVE[i].patientID);
        file.WriteFile(CStringA(path.c_str()));
        m_vInstances.push_back(static_cast<const char*>(file.GetSOPInstanceUID()));
        index.push_back(path);
    }
    // Leaves m_pTool null and the port 0, so Started() reports false.
    if (testsupport::RunTool(index).exitCode != 0)
        return;
    m_nPort = nettest::FreePort();
    const std::string config = folder + "/dcmqrscp.cfg";
    std::ofstream out(config);
    out << "NetworkTCPPort = " << m_nPort << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n\nHostTable BEGIN\n";
    for (const auto& peer : peers)
        out << "peer" << peer.second << " = (" << peer.first << ", 127.0.0.1, " << peer.second << ")\n";
    out << "HostTable END\n\nVendorTable BEGIN\nVendorTable END\n\nAETable BEGIN\nQRSCP " << database
        << " RW (200, 1024mb) ANY\nAETable END\n";
    // Flushes the configuration before the server opens it.
    out.close();
    m_pTool = std::make_unique<nettest::BackgroundTool>(
        std::vector<std::string>{LUMORA_TOOL_DCMQRSCP, "-c", config, "-d"}, folder + "/dcmqrscp.log");
}
} // namespace reqtest
