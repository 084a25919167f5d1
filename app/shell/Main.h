#pragma once

namespace vantorell::shell {

// The process entry: picks the mode from the switches, then runs it.
int main(int argc, char **argv);

} // namespace vantorell::shell
