// The real program under Xvfb, driven by synthetic X input: the joystick warning dismissed, the
// splash, the main menu, the event and track pages and a race; screenshots of each stage are
// checked with Pillow and the race's is kept as a test artefact.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/python.h"
#include "tests/support/temp_files.h"

#ifndef CRF_DEMO_DATA_DIR
#define CRF_DEMO_DATA_DIR "data"
#endif

namespace {

namespace fs = std::filesystem;

bool OnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The session: the program in a copy of the data folder on a 1280 x 1024 screen without a
// window manager. The warning box stands at a fixed place; the game window's place comes from
// xdotool. Menu points are in the 640 x 480 page: RACE, SINGLE TRACK, and the OK button.
constexpr const char* kSession = R"sh(
set -u
cd "$1"
out="$2"
SDL_AUDIODRIVER=dummy "$3" -windowed -noDirectInput > "$out/program.log" 2>&1 &
game=$!
shot() { import -window root "$out/$1.png"; }
sleep 2
shot warning
xdotool mousemove 439 319 click 1
sleep 1.5
window=$(xdotool search --name '^Crestfall$' | head -1)
if [ -z "$window" ]; then echo "no game window"; kill $game; exit 3; fi
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $X $Y $WIDTH $HEIGHT"
shot splash
xdotool windowfocus "$window"
xdotool key Return
sleep 1.5
shot menu
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 1; }
click 473 144
click 473 191
shot track
click 448 428
sleep 6
# The riders leaving the starting line, then the player pedalling (A) for a moment.
shot start
xdotool keydown a
sleep 2
shot race
xdotool keyup a
kill -0 $game || { echo "the game ended early"; exit 4; }
kill $game
wait $game
exit 0
)sh";

class ProgramXvfb : public ::testing::Test {};

TEST_F(ProgramXvfb, SplashMenuAndARaceOnScreen) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the real program's timing is the optimised build's";
#endif
  for (const char* tool : {"xvfb-run", "xdotool", "import"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // The program beside the build's data folder; CRF_DEMO_DATA may name another data folder.
  const std::string program =
      fs::path(CRF_DEMO_DATA_DIR).parent_path().string() + "/game/crf-soft";
  const char* other = std::getenv("CRF_DEMO_DATA");
  const std::string data = other != nullptr && other[0] != '\0' ? other : CRF_DEMO_DATA_DIR;
  if (!fs::exists(program)) GTEST_SKIP() << "no " << program;
  if (!fs::exists(data + "/library/menus/Splash Screen.box")) {
    GTEST_SKIP() << "the demo data has no menus yet (crf-data make)";
  }
  const std::string folder = TempDir() + "/xvfb_game";
  const std::string shots = TempDir() + "/xvfb_shots";
  fs::remove_all(folder);
  fs::remove_all(shots);
  fs::copy(data, folder, fs::copy_options::recursive);
  fs::create_directories(shots);
  WriteFile(shots + "/session.sh", kSession);

  const std::string command = "timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' bash '" +
                              shots + "/session.sh' '" + folder + "' '" + shots + "' '" +
                              fs::absolute(program).string() + "' > '" + shots +
                              "/session.log' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << ReadFile(shots + "/session.log") << ReadFile(shots + "/program.log");

  // Each stage: the colours inside the game window (the box stage: the whole screen). The
  // splash and the menu are pictures; the race shows a world, riders and the HUD.
  const std::string check = R"(
from PIL import Image
import re
log = open(sys.argv[1] + '/session.log').read()
x, y, w, h = map(int, re.search(r'window (\d+) (\d+) (\d+) (\d+)', log).groups())
for name in ['warning', 'splash', 'menu', 'track', 'start', 'race']:
    im = Image.open(sys.argv[1] + '/' + name + '.png').convert('RGB')
    if name != 'warning':
        im = im.crop((x, y, x + w, y + h))
    colours = len(im.getcolors(1 << 24))
    lo, hi = im.convert('L').getextrema()
    print(name, colours, hi - lo)
)";
  int pyStatus = 0;
  const std::string report = Python("sys.argv = ['', '" + shots + "']\n" + check, &pyStatus);
  ASSERT_EQ(pyStatus, 0) << report;
  // "name colours range" per stage.
  auto stage = [&](const std::string& name, int minColours) {
    const size_t at = report.find(name + " ");
    ASSERT_NE(at, std::string::npos) << report;
    const int colours = std::atoi(report.c_str() + at + name.size() + 1);
    EXPECT_GE(colours, minColours) << name << ": " << report;
  };
  stage("warning", 2);
  stage("splash", 16);
  stage("menu", 16);
  stage("track", 16);
  stage("start", 64);
  stage("race", 64);

  // The race as a player saw it, kept beside the build's other test output.
  fs::create_directories("test_artifacts");
  fs::copy_file(shots + "/race.png", "test_artifacts/program_xvfb_race.png",
                fs::copy_options::overwrite_existing);
  fs::copy_file(shots + "/start.png", "test_artifacts/program_xvfb_start.png",
                fs::copy_options::overwrite_existing);
  fs::copy_file(shots + "/menu.png", "test_artifacts/program_xvfb_menu.png",
                fs::copy_options::overwrite_existing);
}

}  // namespace
