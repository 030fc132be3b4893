// Copies of unedited objects on every road of the series that writes one (its save to a new
// path, the folder copy, the temporary copy a ZIP stages, the disc's copy as stored and with
// each of its compression choices), for every kind of object: each road writes the object;
// dcmdump finds nothing the source lacks; the stored pixel bytes stay as they are, except where
// a disc choice encodes exact grey samples losslessly, and there GDCM decodes the source's
// pixels. Judged on the output alone.

#include "SeriesFilesTestUtil.h"

#include "file/tests/StoredObjectKinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using storedkinds::TempDir;

struct Road
{
    const char* name;
    // Writes the series' only file to out; false when the road says it could not.
    std::function<bool(CDicomSeries&, const std::string& out)> write;
    // The road may encode the file in another syntax.
    bool encodes;
};

bool WriteTemp(CDicomFile* copy, const std::string& out)
{
    std::unique_ptr<CDicomFile> owned(copy);
    return owned != nullptr && owned->WriteFile(CStringA(out.c_str())) == 1;
}

const std::vector<Road>& Roads()
{
    static const std::vector<Road> roads = {
        {"save to a new path",
         [](CDicomSeries& s, const std::string& out) { return s.WriteFile(0ul, CStringA(out.c_str())); }, false},
        {"copy to a folder",
         [](CDicomSeries& s, const std::string& out)
         {
             const std::string folder = out + ".d";
             std::filesystem::create_directories(folder);
             CStringA syntax = s.GetDicomFile(0ul)->GetTransferSyntax();
             if (syntax.IsEmpty())
                 syntax = "1.2.840.10008.1.2";
             if (!s.CopySeriesToFolder(CStringA(folder.c_str()), syntax))
                 return false;
             for (const auto& entry : std::filesystem::directory_iterator(folder))
                 std::filesystem::rename(entry.path(), out);
             return true;
         },
         false},
        {"temporary copy",
         [](CDicomSeries& s, const std::string& out) { return WriteTemp(s.CreateTempFile(0ul, false), out); }, false},
        {"disc as stored",
         [](CDicomSeries& s, const std::string& out)
         { return WriteTemp(s.CreateCompressedTempFile(0ul, 2, false), out); },
         false},
        {"disc JPEG 2000",
         [](CDicomSeries& s, const std::string& out)
         { return WriteTemp(s.CreateCompressedTempFile(0ul, 0, false), out); },
         true},
        {"disc JPEG lossless",
         [](CDicomSeries& s, const std::string& out)
         { return WriteTemp(s.CreateCompressedTempFile(0ul, 1, false), out); },
         true},
    };
    return roads;
}

} // namespace

TEST(CDicomSeriesStoredCopies, EveryKindOnEveryRoadKeepsWhatItStores)
{
    TempDir dir;
    int cell = 0;
    for (const storedkinds::Kind& kind : storedkinds::Kinds())
    {
        SCOPED_TRACE(kind.name);
        const std::string source = kind.make(dir);
        const storedkinds::Reference reference = storedkinds::Refer(dir, source, kind);
        CDicomSeries series;
        CStringA path(source.c_str());
        ASSERT_TRUE(series.OpenFile(path)) << series.GetLastMessage();
        ASSERT_EQ(series.GetDicomFileCount(), 1ul);
        for (const Road& road : Roads())
        {
            SCOPED_TRACE(road.name);
            const std::string out = dir.File("out" + std::to_string(++cell) + ".dcm");
            ASSERT_TRUE(road.write(series, out));
            storedkinds::ExpectFaithful(dir, reference, out, !(road.encodes && kind.exact && !kind.encoded));
        }
    }
}
