// Program entry: everything happens in the statement loop.
#include "app/statement_loop.hpp"

int main(int argc, char** argv) { program_main(argc, argv); }
