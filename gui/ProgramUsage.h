#pragma once
// --help of a desktop program: answered from the raw arguments before the program reaches for
// a display, a store or a running instance, so it works on a console without a desktop.
namespace tavrix::gui {

// True when an argument before "--" is "--help" or "-h": usage is then on standard output.
bool AnswersHelp(int argc, char** argv, const char* usage);

}  // namespace tavrix::gui
