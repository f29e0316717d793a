#pragma once
// The picture every consumer program draws and checks, in the current context: two textures side
// by side, one from textures.zip and one from the folder images/ (both made by scripts/test).

// Draws into the back buffer, saves it as a screenshot (shot.tga) before the caller swaps and
// compares the file with the expected picture pixel by pixel. Prints what differs; true when
// nothing does.
bool drawAndCheck();
