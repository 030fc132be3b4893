// A file read and saved unchanged, as the file editor and the viewer save it (read with its
// header alone, or with its images made), for every kind of object: the save succeeds,
// dcmdump finds nothing the source lacks and the pixel elements are the stored ones.

#include "file/tests/StoredObjectKinds.h"

#include "file/CDicomFile.h"

#include <gtest/gtest.h>

TEST(CDicomFileStoredWrite, AnUnchangedSaveOfEveryKindKeepsItsStoredBytes)
{
    storedkinds::TempDir dir;
    int n = 0;
    for (const storedkinds::Kind& kind : storedkinds::Kinds())
    {
        SCOPED_TRACE(kind.name);
        const std::string source = kind.make(dir);
        const storedkinds::Reference reference = storedkinds::Refer(dir, source, kind);
        for (bool images : {false, true})
        {
            SCOPED_TRACE(images ? "with images" : "header only");
            CDicomFile file;
            // A file of which no image can be made is read with its header, as the viewer does.
            ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), images && kind.shown));
            const std::string out = dir.File("saved" + std::to_string(++n) + ".dcm");
            ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
            storedkinds::ExpectFaithful(dir, reference, out, true);
        }
    }
}
