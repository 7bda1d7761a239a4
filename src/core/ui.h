// The state the screen toolkit works with, owned in one place and passed to every
// screen: the console, the palette and dialog state, the strings file and the tune player.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/music.h"

namespace talvo::core {

class StringsFile;

// Colours of the screens, set at every configuration load (colour or monochrome).
struct Palette {
  bool MonoDisplay = false;
  int BaseBack = 1;
  int AccentFore = 14;
  int HotKeyFore = 12;
  int TitleBack = 1;
  int BoxBack = 3;
  int LabelFore = 11;

  static Palette Colour() { return Palette{}; }
  static Palette Monochrome() { return Palette{true, 0, 15, 7, 7, 7, 7}; }
};

// Dialog state shared by the boxes and the screens that call them.
//
// The boxes, the line editor and the lists give the user's answer as their result (Esc is
// an empty optional or an outcome of its own) and leave AbortFlag alone. AbortFlag says
// that a longer run was stopped: a failure was reported to the user, or the user declined
// to go on, and everything up to the menu that started the run gives up. Code below the
// screens (the table store, the text store and the side files, parsers, the steps inside
// the importers: whatever returns a Result or a Status) never touches it: it returns the
// error, and the screen that reports it sets AbortFlag once, itself or through the report
// it shows (core::ReportTableStoreError and base::ReportBaseError set it for their caller).
struct DialogState {
  std::string MessageText;  // text of the next message or menu box; lines split at "~"
  int AbortFlag = 0;        // -1 once a run was stopped; the run's starter clears it
  bool MultitaskerPresent = false;
  std::vector<std::string> MenuLines;  // lines of the last box (entries 0..MenuLast)
  int MenuLast = 0;
  int MenuWidth = 0;
  // Where the last message box was drawn, its shadow and outer box included.
  platform::Console::Area LastBox;
  // The same as the parts the box painted: the box and its shadow (or its outer box).
  // The corners of LastBox beside the shadow keep whatever was there before.
  std::vector<platform::Console::Area> LastBoxParts;
  // The whole text of the last message box as it was given, "~" and all (MenuLines hold
  // it cut to the width of the box); for a menu box its items as shown.
  std::string LastBoxText;
  // Set once the last message box went to the batch log, so that a key wait under it that
  // nobody answers does not log it a second time; every new box clears it.
  bool LastBoxLogged = false;
};

// Opens help on a topic with a context path ("About TALV;Key Conce;Pick List").
using HelpHandler = std::function<void(int topic, std::string_view context)>;

struct Ui {
  platform::Console& console;
  platform::TunePlayer& tunes;
  StringsFile& strings;
  Palette palette;
  DialogState dialog;
  HelpHandler help;

  platform::Screen& screen() { return console.screen(); }
};

}  // namespace talvo::core
