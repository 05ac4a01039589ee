/*
 * Passes the arguments straight to Cli::Run and returns its exit code.
 */
#include "Run.h"

int main(int argc, char** argv) { return Cli::Run(argc, argv); }
