#pragma once
// The command handlers of the Resize menu, bound in bindings.cpp. Only the
// binding table, the files defining them and the code that calls one directly include
// this, so that adding a handler rebuilds those alone.
class CImageView;

// Defined in enlarge.cpp.
// The handler every row of the enlargement table is bound to.
void OnEnlarge(CImageView& v, int id);
// Defined in commands.cpp.
void OnBoxNearestNeighbor(CImageView& v, int id);
void OnBilinear(CImageView& v, int id);
void OnBicubic(CImageView& v, int id);
void OnLanczos(CImageView& v, int id);
void OnTriangulation(CImageView& v, int id);
void OnStairInterpolation(CImageView& v, int id);
// Defined in presharpen.cpp.
// Presharpen (no menu entry): presharpen with the page-37 settings and Cond.
void OnPresharpen(CImageView& v, int id);
// Defined in seamcommands.cpp.
// "Set F2/F3 to Draw Avoidance/Removal Regions": from the menu the window keeps a copy of
// its unmarked image and the command becomes the F2/F3 operation; F2 marks avoidance, F3
// removal.
void OnDrawSeamRegions(CImageView& v, int id);
// "Seam Carving" of the current layer to the size of the resize parameters.
void OnSeamCarving(CImageView& v, int id);
