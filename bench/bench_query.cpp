// The C-FIND requester beside DCMTK's findscu on the same peer: a node on loopback that answers
// a study query with n matches at once, so that what is timed is the requester's receiving and
// parsing of the answer. Rows BM_FindAnswer_Ours/<n> and BM_FindAnswer_Dcmtk/<n>; the time per
// match at each n shows whether the cost of a match grows with the matches before it. Our row's
// peer runs in a process of its own (this program, started with --find-peer <n>), so that the
// row's peak memory is the requester's alone; every row checks the count of matches received.
//   BENCH_TARGET=bench_query scripts/bench.sh

#include "BenchReport.h"

#include "network/MCFindSCU.h"
#include "network/MCNetMessage.h"
#include "network/NetGlobals.h"
#include "network/tests/NetTestSupport.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
constexpr const char* STUDY_ROOT_FIND = "1.2.840.10008.5.1.4.1.2.2.1";

// One study answer as a real node gives it.
MCNetFieldArray Match(int k)
{
    MCNetFieldArray match;
    const std::string n = std::to_string(k);
    const std::pair<uint32_t, std::string> values[] = {
        {0x00080005, "ISO_IR 100"}, {0x00080020, "20240102"},
        {0x00080030, "101530"},     {0x00080050, "ACC" + n},
        {0x00080052, "STUDY"},      {0x00080061, "CT\\MR"},
        {0x00081030, "Chest " + n}, {0x00100010, "DOE^JOHN^" + n},
        {0x00100020, "PAT" + n},    {0x00100030, "19700102"},
        {0x00100040, "F"},          {0x0020000D, "1.2.826.0.1.3680043.9999.5." + n},
        {0x00200010, "S" + n},      {0x00201208, "42"}};
    for (const auto& [tag, value] : values)
        netmessage::SetText(match, static_cast<unsigned short>(tag >> 16), static_cast<unsigned short>(tag),
                            value.c_str());
    return match;
}

// The node: accepts associations one after another and answers every C-FIND with the matches
// and a final success, the answer encoded once per message ID.
class FindPeer
{
public:
    explicit FindPeer(int matches) : m_nMatches(matches)
    {
        for (int k = 0; k < matches; ++k)
            m_matches.push_back(Match(k));
        m_thread = std::thread([this] { Run(); });
    }
    ~FindPeer()
    {
        m_bStop = true;
        m_thread.join();
    }
    unsigned short Port() const { return m_listener.Port(); }

private:
    void Run()
    {
        while (!m_bStop)
        {
            const int s = m_listener.Accept(100);
            if (s < 0)
                continue;
            timeval limit = {120, 0};
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            Serve(s);
            close(s);
        }
    }
    void Serve(int s)
    {
        const std::vector<unsigned char> rq = nettest::ReadPDU(s);
        MCNetAAssociate parser;
        _A_ASSOCIATE_RQ fixed = {};
        MCNetAssociationData data;
        uint64_t used = 0;
        std::atomic<bool> stop{false};
        if (rq.empty() || !parser.GetAAssociateRQMessage(rq.data(), rq.size(), stop, fixed, data, used))
            return;
        const std::vector<unsigned char> ac = nettest::ToBytes(parser.CreateAAssociateAC(fixed, data));
        nettest::SendAll(s, ac.data(), ac.size());
        // Each context's matches go in the transfer syntax accepted for it.
        std::map<unsigned char, unsigned char> syntaxes;
        for (const MCPresentationContext& context : data.m_vPresentationContexts)
            if (context.nResult == MCNetAAssociate::RESULT_ACCEPTED && !context.vTransferSyntaxes.empty())
                syntaxes[context.nID] = MCNetAAssociate::GetTransferSyntaxCode(context.vTransferSyntaxes.front());
        MCNetFieldArray request;
        for (;;)
        {
            const std::vector<unsigned char> pdu = nettest::ReadPDU(s);
            if (pdu.size() < 12 || pdu[0] != 0x04)
            {
                if (pdu.size() >= 10 && pdu[0] == 0x05)
                {
                    const unsigned char rp[] = {0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
                    nettest::SendAll(s, rp, sizeof rp);
                }
                return;
            }
            if (pdu[11] & 0x01)
                request.FillFromBuffer(0, pdu.data() + 12, static_cast<unsigned long>(pdu.size() - 12));
            else if (pdu[11] & 0x02)
            {
                const auto accepted = syntaxes.find(pdu[10]);
                if (accepted == syntaxes.end())
                    return;
                const std::vector<unsigned char>& answer = Answer(request, pdu[10], accepted->second);
                nettest::SendAll(s, answer.data(), answer.size());
            }
        }
    }
    const std::vector<unsigned char>& Answer(const MCNetFieldArray& request, unsigned char context,
                                             unsigned char syntax)
    {
        const auto key = std::make_tuple(netmessage::CommandValue(request, 0x0110), context, syntax);
        auto found = m_answers.find(key);
        if (found != m_answers.end())
            return found->second;
        std::vector<unsigned char>& out = m_answers[key];
        MCNetFieldArray pending = netmessage::ResponseCommand(request, 0x8020, 0x0102, 0xFF00);
        netmessage::SetGroupLength(pending);
        std::vector<unsigned char> pendingBytes;
        netmessage::AppendMessage(pendingBytes, pending, 0, context, netmessage::CONTROL_COMMAND, 16384);
        for (MCNetFieldArray& match : m_matches)
        {
            out.insert(out.end(), pendingBytes.begin(), pendingBytes.end());
            netmessage::AppendMessage(out, match, syntax, context, netmessage::CONTROL_DATA_SET, 16384);
        }
        MCNetFieldArray final = netmessage::ResponseCommand(request, 0x8020, 0x0101, 0x0000);
        netmessage::SetGroupLength(final);
        netmessage::AppendMessage(out, final, 0, context, netmessage::CONTROL_COMMAND, 16384);
        return out;
    }

    int m_nMatches;
    nettest::Listener m_listener;
    std::vector<MCNetFieldArray> m_matches;
    std::map<std::tuple<int, unsigned char, unsigned char>, std::vector<unsigned char>> m_answers;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The peer in a process of its own: this program started with --find-peer <n>, which prints its
// port once its answer is ready and serves until it is ended.
class PeerProcess
{
public:
    explicit PeerProcess(int matches)
        : m_portFile(std::filesystem::temp_directory_path() / ("bench_query_peer_" + std::to_string(getpid()))),
          m_process({std::filesystem::read_symlink("/proc/self/exe").string(), "--find-peer", std::to_string(matches)},
                    m_portFile.string())
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (m_nPort == 0 && m_process.Started() && std::chrono::steady_clock::now() < until)
        {
            std::ifstream in(m_portFile);
            std::string line;
            if (std::getline(in, line) && in.good())
                m_nPort = static_cast<unsigned short>(std::stoi(line));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PeerProcess()
    {
        std::error_code ignored;
        std::filesystem::remove(m_portFile, ignored);
    }
    // 0 when the peer did not start.
    unsigned short Port() const { return m_nPort; }

private:
    std::filesystem::path m_portFile;
    testsupport::BackgroundTool m_process;
    unsigned short m_nPort = 0;
};

int ServeAsPeer(int matches)
{
    FindPeer peer(matches);
    std::printf("%u\n", static_cast<unsigned int>(peer.Port()));
    std::fflush(stdout);
    for (;;)
        pause();
}

// The requester's own peak: the peer holds its matches and their encoding in its own process.
void BM_FindAnswer_Ours(benchmark::State& state)
{
    DNL_SetAETitle("ASKER");
    const int n = static_cast<int>(state.range(0));
    PeerProcess peer(n);
    if (peer.Port() == 0)
    {
        state.SkipWithError("the peer did not start");
        return;
    }
    for (auto _ : state)
    {
        std::vector<MCNetFieldArray> results;
        if (!MCFindSCU::RequestCFind("PEER", "127.0.0.1", peer.Port(), false, "STUDY", {}, results) ||
            results.size() != static_cast<size_t>(n))
        {
            state.SkipWithError("the query failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    bench::Report(state);
}

// findscu exits 0 even when it could not read a response, so the matches are counted: once
// untimed at its normal log level (a line per response), then quietly, where any line it logs
// is a warning or an error.
void BM_FindAnswer_Dcmtk(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    FindPeer peer(n);
    const auto args = [&](bool quiet)
    {
        std::vector<std::string> a = {LUMORA_TOOL_FINDSCU,        "-S", "-aet",       "ASKER", "-aec", "PEER", "-k",
                                      "QueryRetrieveLevel=STUDY", "-k", "PatientName"};
        if (quiet)
            a.emplace_back("-q");
        a.insert(a.end(), {"127.0.0.1", std::to_string(peer.Port())});
        return a;
    };
    const auto counted = testsupport::RunTool(args(false));
    size_t responses = 0;
    for (size_t at = 0; (at = counted.errors.find("Find Response", at)) != std::string::npos; ++at)
        ++responses;
    for (size_t at = 0; (at = counted.output.find("Find Response", at)) != std::string::npos; ++at)
        ++responses;
    if (counted.exitCode != 0 || responses != static_cast<size_t>(n) ||
        counted.errors.find("Failed") != std::string::npos || counted.output.find("Failed") != std::string::npos)
    {
        state.SkipWithError(
            ("findscu received " + std::to_string(responses) + " responses for " + std::to_string(n) + " matches")
                .c_str());
        return;
    }
    // The benchmark's CPU time is this process's; findscu's own is counted beside it.
    auto childCpuMs = []
    {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    };
    const double cpuBefore = childCpuMs();
    for (auto _ : state)
    {
        const auto run = testsupport::RunTool(args(true));
        if (run.exitCode != 0 || !run.errors.empty() || !run.output.empty())
        {
            state.SkipWithError(("findscu failed: " + run.errors.substr(0, 200)).c_str());
            break;
        }
    }
    state.counters["findscu_cpu_ms"] = (childCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * n);
    bench::Report(state);
}

BENCHMARK(BM_FindAnswer_Ours)->Arg(1000)->Arg(5000)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAnswer_Dcmtk)->Arg(1000)->Arg(5000)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--find-peer")
        return ServeAsPeer(std::stoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
