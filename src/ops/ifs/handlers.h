#pragma once
// The command handlers of the two IFS commands, bound in bindings.cpp. Only the
// binding table, the files defining them and the code that calls one directly include
// this, so that adding a handler rebuilds those alone.
class CImageView;

// Defined in commands.cpp.
void OnIteratedFunctionSystems(CImageView& v, int id);
void OnReopenIfs(CImageView& v, int id);
