#pragma once
// Every page of the properties dialog by name. The numbers are the dialog's own: the tree
// (dialog2.cpp) places a page by its number, a command's row (commands.cpp) names the
// pages its menu path shows, and a page's rows are made under it (pages_*.cpp). A new page
// takes a number no page uses, in the header of its section of the tree; code that names
// the pages of one section includes that section's header only.
#include "params/pageid.h"
#include "params/pageids/basic.h"
#include "params/pageids/blur.h"
#include "params/pageids/file.h"
#include "params/pageids/geometric.h"
#include "params/pageids/layer.h"
#include "params/pageids/mask.h"
#include "params/pageids/misc.h"
#include "params/pageids/resize.h"
#include "params/pageids/stack.h"
