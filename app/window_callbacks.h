#pragma once
// The window's GLUT callbacks besides display (app/cellular_passes) and idle (app/feature_points).

// Viewport over the whole window and a 60 degree perspective (never used for drawing).
void reshape(int width, int height);
// 1, 2, 3 choose the shown result; Esc, q and Q end the process with 0; other keys do nothing.
void keyboard(unsigned char key, int x, int y);
