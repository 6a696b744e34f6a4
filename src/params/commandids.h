#pragma once
// Every command of the program by name, for the code that handles every command: the
// command table, its names as scripts and the command listing spell them. The names live
// in one header per menu (params/commandids/<menu>.h), so that a new command rebuilds only
// the code that names a command of its own menu; code that names commands includes the
// headers of their menus, never this one.
#include "params/commandid.h"
#include "params/commandids/autoquery.h"
#include "params/commandids/basic.h"
#include "params/commandids/blur.h"
#include "params/commandids/colorspace.h"
#include "params/commandids/conditional.h"
#include "params/commandids/file.h"
#include "params/commandids/geometric.h"
#include "params/commandids/help.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/layer.h"
#include "params/commandids/mask.h"
#include "params/commandids/operationlist.h"
#include "params/commandids/options.h"
#include "params/commandids/paint.h"
#include "params/commandids/program.h"
#include "params/commandids/queue.h"
#include "params/commandids/resize.h"
#include "params/commandids/stack.h"

// Each menu with the list of its commands' rows X(Name, number): M(Menu, LIST), where Menu
// is the enumerator of the command table's Menu (params/commands.h) whose rows the list's
// commands are.
#define ZEP_COMMAND_MENUS(M)                      \
  M(File, ZEP_FILE_COMMAND_IDS)                   \
  M(CSpace, ZEP_COLORSPACE_COMMAND_IDS)           \
  M(Queue, ZEP_QUEUE_COMMAND_IDS)                 \
  M(Basic, ZEP_BASIC_COMMAND_IDS)                 \
  M(Geom, ZEP_GEOMETRIC_COMMAND_IDS)              \
  M(Resize, ZEP_RESIZE_COMMAND_IDS)               \
  M(BlurSharpen, ZEP_BLUR_COMMAND_IDS)            \
  M(Stacking, ZEP_STACK_COMMAND_IDS)              \
  M(Layer, ZEP_LAYER_COMMAND_IDS)                 \
  M(Mask, ZEP_MASK_COMMAND_IDS)                   \
  M(Paint, ZEP_PAINT_COMMAND_IDS)                 \
  M(Cond, ZEP_CONDITIONAL_COMMAND_IDS)            \
  M(Options, ZEP_OPTIONS_COMMAND_IDS)             \
  M(AutoQ, ZEP_AUTOQUERY_COMMAND_IDS)             \
  M(Prog, ZEP_PROGRAM_COMMAND_IDS)                \
  M(Help, ZEP_HELP_COMMAND_IDS)                   \
  M(OperationList, ZEP_OPERATIONLIST_COMMAND_IDS) \
  M(HiddenKey, ZEP_KEYS_COMMAND_IDS)              \
  M(NoItem, ZEP_INTERNAL_COMMAND_IDS)
