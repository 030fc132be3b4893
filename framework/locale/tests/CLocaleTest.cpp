/*
 * Checks which text a lookup answers for a language and key, how many keys each language's map
 * holds, and that threads needing a map at the same moment get the same one. Most lookups are rows
 * of data run through one parameterised test, and the rest are single tests on the same fixture.
 * The current language and the built maps are shared by the whole process, so a test may find maps
 * that an earlier one built. The expected texts and counts follow the translation tables and
 * change with them.
 */
#include "locale/CLocale.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

// The language is process-wide: every test says which one it looks up in and leaves English.
class CLocaleTest : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so a broken test does not hand its language on to the
    // next.
    void TearDown() override { CLocale::SetCurrentLocale(CLocale::LC_EN); }
};

// One lookup: FindText, or LoadText with its Greek mnemonic prefix.
struct LookupCase
{
    // The last field has a default, so a row with three values means FindText; Load below sets it
    // for LoadText.
    CLocale::locale lc;
    const char* key;
    const char* expected;
    bool loadText = false;
};

// GoogleTest prints a failing parameter with this operator. Without it the report would show the
// struct's raw bytes and not the key. The language appears as a number, which also suits values
// outside the enum.
std::ostream& operator<<(std::ostream& out, const LookupCase& c)
{
    return out << (c.loadText ? "LoadText" : "FindText") << " language " << c.lc << " key \"" << c.key << "\"";
}

LookupCase Load(CLocale::locale lc, const char* key, const char* expected)
{
    return LookupCase{lc, key, expected, true};
}

class LookupTest : public CLocaleTest, public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(LookupTest, AnswersTheTextOrTheTrimmedKey)
{
    // Both calls return a CStringA by value. It lives until the whole comparison has ended, so the
    // characters being compared stay valid.
    const LookupCase& c = GetParam();
    CLocale::SetCurrentLocale(c.lc);
    EXPECT_STREQ(c.loadText ? CLocale::LoadText(c.key) : CLocale::FindText(c.key), c.expected);
}

// Second spellings drop the mark and cut at the ellipsis: "Pixel &Spacing && Slice Thickness
// Setup..." is also found as "Pixel Spacing & Slice Thickness Setup", since "&&" leaves one '&'.
// "&File" starts with its mark and has no ellipsis, so it gets no such spelling and German answers
// "File" with itself. The languages 3 and -1 lie just outside the tables on either side.
INSTANTIATE_TEST_SUITE_P(
    FindText, LookupTest,
    ::testing::Values(
        // English answers the key itself, except where a marker drops out.
        LookupCase{CLocale::LC_EN, "Series(p)", "Series"},
        LookupCase{CLocale::LC_EN, "  Select Series(p) ", "Select Series"},
        LookupCase{CLocale::LC_EN, "\tInternal(f)\n", "Internal"}, LookupCase{CLocale::LC_EN, "Open File", "Open File"},
        LookupCase{CLocale::LC_EN, "", ""}, LookupCase{CLocale::LC_EN, " \t\n ", ""},
        // A carriage return is not trimmed.
        LookupCase{CLocale::LC_EN, "Series(p)\r", "Series(p)\r"},
        // Greek rows given as they stand.
        LookupCase{CLocale::LC_EL, "OK", "OK"}, LookupCase{CLocale::LC_EL, "Cancel", "Άκυρο"},
        LookupCase{CLocale::LC_EL, "Series", "Σειρά"}, LookupCase{CLocale::LC_EL, "Series(p)", "Σειρές"},
        LookupCase{CLocale::LC_EL, "Select Series(p)", "Επιλογή Σειρών"},
        LookupCase{CLocale::LC_EL, "Internal", "Εσωτερική"}, LookupCase{CLocale::LC_EL, "Internal(f)", "Internal(f)"},
        LookupCase{CLocale::LC_EL, "&File", "Αρχείο"},
        LookupCase{CLocale::LC_EL, "Open DICOM &CD/DVD...", "Άνοιγμα DICOM &CD/DVD..."},
        LookupCase{CLocale::LC_EL, "&Print Series...\tCtrl+P", "Εκτύπωση Σειράς...\tCtrl+P"},
        LookupCase{CLocale::LC_EL, "&Undo\tCtrl+Z", "Αναίρεση"},
        LookupCase{CLocale::LC_EL, "File Size: %0.2f KB", "Μέγεθος Αρχείου: %0.2f KB"},
        LookupCase{CLocale::LC_EL, "Copying series %d from %d", "Αντιγραφή σειράς %d από %d"},
        LookupCase{CLocale::LC_EL, "Add \"_anon\" suffix", "Προσθήκη κατάληξης \"_anon\""},
        LookupCase{CLocale::LC_EL, "Apply the blur filter\nBlur Filter", "Apply the blur filter\nBlur Filter"},
        LookupCase{CLocale::LC_EL, "&Open File...", "Άνοιγμα Αρχείου..."},
        // The variant of "&Open File..." comes before the row "Open File".
        LookupCase{CLocale::LC_EL, "Open File", "Άνοιγμα Αρχείου..."},
        // Of two rows with one key the first wins.
        LookupCase{CLocale::LC_EL, "Tiles Layout", "Διαίρεση Οθόνης"}, LookupCase{CLocale::LC_EL, "(Male)", "Άντρας"},
        // Stored keys with outer blanks or a line end are never reached: the argument is trimmed.
        LookupCase{CLocale::LC_EL, "VOI LUT: ", "VOI LUT:"},
        LookupCase{CLocale::LC_EL, "There are no DICOM files in this folder\r\n",
                   "There are no DICOM files in this folder\r"},
        LookupCase{CLocale::LC_EL, "Not a text of the tables", "Not a text of the tables"},
        // German rows given as they stand.
        LookupCase{CLocale::LC_DE, "&File", "D&atei"}, LookupCase{CLocale::LC_DE, "File", "File"},
        LookupCase{CLocale::LC_DE, "&Open File...", "&DICOM-Datei öffnen"},
        LookupCase{CLocale::LC_DE, "Open File", "&DICOM-Datei öffnen"},
        LookupCase{CLocale::LC_DE, "&Print...\tCtrl+P", "&Drucken...\tCtrl+P"},
        LookupCase{CLocale::LC_DE, "&View", "&Betrachten"},
        LookupCase{CLocale::LC_DE, "Open DICOMDIR", "DICO&MDIR öffnen"},
        LookupCase{CLocale::LC_DE, "Pixel &Spacing && Slice Thickness Setup...",
                   "Einrichtung von Pixelabstand && &Schichtdicke..."},
        LookupCase{CLocale::LC_DE, "Pixel Spacing & Slice Thickness Setup",
                   "Einrichtung von Pixelabstand && &Schichtdicke..."},
        LookupCase{CLocale::LC_DE, "Main", "Werkzeuge für Dateien"},
        LookupCase{CLocale::LC_DE, "&English", "&Englisch"}, LookupCase{CLocale::LC_DE, "&German", "&Deutsch"},
        LookupCase{CLocale::LC_DE, "Overlays", "Overlays"}, LookupCase{CLocale::LC_DE, "Help", "Hilfe..."},
        LookupCase{CLocale::LC_DE, "", ""}, LookupCase{CLocale::LC_DE, "Series(p)", "Series(p)"},
        // A language without a table answers every key with itself.
        LookupCase{static_cast<CLocale::locale>(3), "Cancel", "Cancel"},
        LookupCase{static_cast<CLocale::locale>(-1), " Cancel ", "Cancel"}));

// The prefix letter comes from the key asked for and not from the stored text: " E&xit " is
// trimmed, gives 'x', and the whole prefix is raised to "(&X) ". A key without a stored text is
// answered before any prefix is made, so "Not &a text" stays as it is. German and English rows
// show that only Greek gets the prefix.
INSTANTIATE_TEST_SUITE_P(
    LoadText, LookupTest,
    ::testing::Values(Load(CLocale::LC_EL, "&File", "(&F) Αρχείο"), Load(CLocale::LC_EL, " E&xit ", "(&X) Έξοδος"),
                      Load(CLocale::LC_EL, "Open DICOM &CD/DVD...", "(&C) Άνοιγμα DICOM &CD/DVD..."),
                      Load(CLocale::LC_EL, "Cancel", "Άκυρο"), Load(CLocale::LC_EL, "Not &a text", "Not &a text"),
                      // An untranslated row answers its key, without a prefix.
                      Load(CLocale::LC_EL, "Apply the blur filter\nBlur Filter", "Apply the blur filter\nBlur Filter"),
                      // "&&" is a literal ampersand and a blank is no mnemonic: no garbled "(& ) " prefix.
                      Load(CLocale::LC_EL, "Pixel &Spacing && Slice Thickness Setup...",
                           "(&S) Ρύθμιση Απόστασης Pixel && Πάχους Τομής..."),
                      Load(CLocale::LC_EL, "Pixel Spacing & Slice Thickness Setup",
                           "Ρύθμιση Απόστασης Pixel && Πάχους Τομής..."),
                      Load(CLocale::LC_EL, "Active & CD/DVD Producer Jobs...", "Ενεργές Εργασίες Παραγωγής CD/DVD..."),
                      Load(CLocale::LC_DE, "&File", "D&atei"), Load(CLocale::LC_EN, "Series(p)", "Series"),
                      Load(CLocale::LC_EN, "&File", "&File")));

TEST_F(CLocaleTest, StartsInEnglish)
{
    // Run alone, this sees the value the static starts with; after other tests it relies on their
    // TearDown.
    EXPECT_EQ(CLocale::GetCurrentLocale(), CLocale::LC_EN);
}

TEST_F(CLocaleTest, MapsHoldEveryKeyAndVariantOnce)
{
    // The counts are distinct keys, not table rows: second spellings add to them and repeated keys
    // do not. English has six rows without a mark or an ellipsis, so its count is exactly the
    // number of rows. Adding or removing a translation usually means changing a number here.
    const struct
    {
        CLocale::locale lc;
        size_t keys;
    } cases[] = {{CLocale::LC_EN, 6}, {CLocale::LC_EL, 2622}, {CLocale::LC_DE, 289}};
    for (const auto& c : cases)
    {
        CLocale::map map;
        CLocale::LoadMap(c.lc, map);
        EXPECT_EQ(map.size(), c.keys) << "language " << c.lc;
    }
}

TEST_F(CLocaleTest, LoadMapOfUnknownLanguageLeavesTheMapAlone)
{
    CLocale::map map;
    map.emplace("key", "text");
    // 3 is the first value past the tables, so there is no map to copy. For a known language the
    // call would replace the content, and the entry added above would be gone.
    CLocale::LoadMap(static_cast<CLocale::locale>(3), map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_STREQ(map.begin()->second, "text");
}

TEST_F(CLocaleTest, SwitchingTwiceKeepsTheMap)
{
    CLocale::SetCurrentLocale(CLocale::LC_DE);
    CLocale::map first;
    CLocale::LoadMap(CLocale::LC_DE, first);
    // The second switch asks for a map that is already built, and std::call_once skips the build.
    // The two copies, one from before and one from after, must be equal.
    CLocale::SetCurrentLocale(CLocale::LC_DE);
    CLocale::map second;
    CLocale::LoadMap(CLocale::LC_DE, second);
    EXPECT_EQ(first, second);
}

TEST_F(CLocaleTest, MissingKeyIsNotAddedByALookup)
{
    CLocale::SetCurrentLocale(CLocale::LC_EL);
    // The key carries a mnemonic, yet no "(&N) " appears, because a missing text returns the key
    // before the prefix is considered.
    EXPECT_STREQ(CLocale::LoadText("&Nowhere"), "&Nowhere");
    EXPECT_STREQ(CLocale::FindText("&Nowhere"), "&Nowhere");
    CLocale::map map;
    // The copy is taken after both lookups, so an entry inserted by either of them would show up
    // in it.
    CLocale::LoadMap(CLocale::LC_EL, map);
    EXPECT_EQ(map.count("&Nowhere"), 0u);
}

// Building another language's map first must not leave the current language untranslated.
TEST_F(CLocaleTest, CurrentLanguageIsBuiltOnFirstUseWhateverWasBuiltBefore)
{
    // Loading a map does not switch the language, so the lookup below still goes to English.
    // German answers "Series(p)" with itself, so the answer "Series" can only come from the
    // English table.
    CLocale::LoadMap(CLocale::LC_DE);
    EXPECT_STREQ(CLocale::FindText("Series(p)"), "Series");
}

TEST_F(CLocaleTest, ConcurrentFirstLookupsAgree)
{
    // A language without a table builds nothing, so this switch does not prepare the Greek map
    // ahead of the threads. If an earlier test in the process already built it, the threads only
    // read it.
    CLocale::SetCurrentLocale(static_cast<CLocale::locale>(3));
    // Sized before the threads start, so the references they hold stay valid and each thread
    // writes only its own string.
    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    for (auto& answer : answers)
        threads.emplace_back(
            [&answer]
            {
                // Each thread copies the map into its own variable. The operator[] below may
                // insert into a map, which would be a data race on a shared one.
                CLocale::map map;
                CLocale::LoadMap(CLocale::LC_EL, map);
                answer = static_cast<const char*>(map[CStringA("Cancel")]);
            });
    // The answers may be read only after all threads have ended.
    for (auto& thread : threads)
        thread.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, "Άκυρο");
}

} // namespace
