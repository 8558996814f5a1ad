// Random: the engine's seedable pseudo-random generator with the C run-time's 15-bit range.
#pragma once

// Largest value RandomNext returns (the run-time's RAND_MAX that the game's formulas assume).
constexpr int RANDOM_MAX = 32767;

// Restarts the sequence; the same seed gives the same sequence. Before any seed it runs as seed 1.
void RandomSeed(unsigned seed);

// Next value of the sequence, from 0 to RANDOM_MAX.
int RandomNext();
