// The vantorell executable: everything lives in the application library.
#include "shell/Main.h"

int main(int argc, char **argv) { return vantorell::shell::main(argc, argv); }
