// DemoBoxes: the model boxes of the demo set that a race merges into its world (skins, bikes,
// wheel, shadow, marker, rider animations), their software overlays and "empty.box".
#pragma once

#include <string>
#include <vector>

class Model3D;

// The game-path names of every box, in the order MakeDemoBox knows them ("skins.box",
// "bikes\\shadow.box", ... "empty.box").
const std::vector<std::string>& DemoBoxNames();

// Fills the top-level model with the box of that name; 1, or 0 for an unknown name or when
// memory runs out.
int MakeDemoBox(const std::string& name, Model3D& box);
