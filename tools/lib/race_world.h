// Race worlds for the tools: the behaviour creators a world needs to load, and a world loaded
// and merged with the boxes as a race loads it.
#pragma once

#include <string>
#include <vector>

class Library;
class Model3D;

// Installs the creators of every behaviour the demo worlds name, as start-up does (the standard
// module with the game's gate and crash-debris creators, then the rider's). A name whose creator
// is still missing gets a stand-in that keeps the object and its parameter lines and does
// nothing, so that the world still loads. Once per program; later calls do nothing.
void InstallWorldBehaviours();

// The boxes a race merges into its world, in the order it merges them, and the software
// renderer's reduced overlays (single track's only for that event).
const std::vector<std::string>& RaceWorldBoxes();
const std::vector<std::string>& RaceFontBoxes();
const std::vector<std::string>& RaceSoftwareOverlays(bool singleTrack);

// Loads the world file (a path of the data folder, "library\\tracks\\Trials 1.3dd") into the
// model as the race does for the software renderer (colours read as grey when grey is set),
// then merges the boxes and overlays it finds through the library. 1 when the world loaded;
// missing names gets every box that did not merge.
int LoadRaceWorld(const char* worldPath, Model3D& world, Library& library, bool grey,
                  std::vector<std::string>* missing);
