// The real program on a desktop: Xvfb with openbox as the window manager, which maps windows
// in its own time and gives the focus as it decides. The window manager's own record says
// which window is in front (its stacking list and its active window), read with xprop and
// xdotool once the windows have settled.

#include <gtest/gtest.h>

#include "core/tests/TestSupport.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "network/tests/NetTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// Starts openbox, waits until it manages the screen, starts the program and waits until two
// of its windows show and the stacking and the focus have not changed for two seconds; then
// prints the names of the top window and of the active one, and ends them all.
const char* const kDesktop = R"sh(
xprop=$1; xdotool=$2; program=$3; cd "$4" || exit 2
"$5" --sm-disable >openbox.log 2>&1 &
wm=$!
n=0
until "$xprop" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  n=$((n + 1)); [ $n -gt 600 ] && { echo "no window manager"; exit 3; }; sleep 0.1
done
"$program" >program.log 2>&1 &
app=$!
last=""; same=0; n=0
while [ $same -lt 20 ]; do
  n=$((n + 1)); [ $n -gt 1800 ] && { echo "the windows did not settle"; kill $app $wm; exit 4; }
  sleep 0.1
  now=$("$xprop" -root _NET_CLIENT_LIST_STACKING _NET_ACTIVE_WINDOW 2>/dev/null)
  ours=$("$xdotool" search --onlyvisible --name '^Vistrel' 2>/dev/null | wc -l)
  if [ "$now" = "$last" ] && [ "$ours" -ge 2 ]; then same=$((same + 1)); else same=0; fi
  last=$now
done
top=$(printf '%s\n' "$last" | head -n 1 | tr ',' '\n' | grep 0x | tail -n 1 | tr -d ' ')
echo "top: $("$xdotool" getwindowname "$top")"
echo "active: $("$xdotool" getwindowname "$("$xdotool" getactivewindow)")"
kill $app; wait $app
kill $wm; wait $wm
exit 0
)sh";
} // namespace

// Started without files, the program shows its database window in front of the main window,
// with the focus: on top of the window manager's stacking and its active window.
TEST(DatabaseWindowDesktop, AtStartTheDatabaseWindowIsInFrontWithTheFocus)
{
    dicomfile_test::TempDir dir;
    std::ofstream(dir.File("lsan.supp")) << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
    std::ofstream(dir.File("desktop.sh")) << kDesktop;
    // Its own listening port, so that runs side by side never find theirs taken.
    std::filesystem::create_directories(dir.File(".config/Vistrel"));
    std::ofstream(dir.File(".config/Vistrel/Vistrel.json")) << "{\"Client Port\": " << nettest::FreePort() << "}\n";
    // The program's surroundings are its own: the test's process keeps its environment.
    const testsupport::ToolResult run = testsupport::RunTool(
        {"/usr/bin/env", "QT_QPA_PLATFORM=xcb", "HOME=" + dir.File(""), "XDG_CONFIG_HOME=" + dir.File(".config"),
         "LSAN_OPTIONS=suppressions=" + dir.File("lsan.supp"), "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0",
         LUMORA_TOOL_XVFB_RUN, "-a", "-s", "-screen 0 1280x1024x24", "/bin/sh", dir.File("desktop.sh"),
         LUMORA_TOOL_XPROP, LUMORA_TOOL_XDOTOOL, VISTREL_PROGRAM, dir.File(""), LUMORA_TOOL_OPENBOX});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors << testsupport::ReadText(dir.File("program.log"));
    EXPECT_NE(run.output.find("top: Vistrel - Database and Network\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("active: Vistrel - Database and Network\n"), std::string::npos) << run.output;
}
