// DemoMenus: the demo set's menu pages (".mnu" files), their picture boxes, the shared menu
// pictures and sounds, the rider and bike preview models, the high-score screen's box and the
// splash screen, all drawn by our own generator.
#pragma once

#include <string>
#include <vector>

class DemoContext;
class Model3D;
class Palette;

// The codes of every page the set holds ("MM", "SP", ... "CK").
std::vector<std::string> DemoMenuCodes();
// The text of the page file of a code; empty for an unknown code.
std::string DemoMenuPageText(const std::string& code);

// The boxes (game-path names below "library\\", "menus\\menus.box" ...) in the order they are
// made.
std::vector<std::string> DemoMenuBoxNames();
// Fills a top-level model with the box of that name, its pictures made for the palette. 1, or 0
// for an unknown name or when memory runs out.
int MakeDemoMenuBox(const std::string& name, const Palette& palette, Model3D& box);

// The step: every page file under "library\\menus\\" and every box, loose and in the archive.
int MakeDemoMenus(DemoContext& context);
