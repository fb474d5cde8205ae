// The program's main routine.
#pragma once

// The whole run: banner, command line, the walk through the table, closing
// message. Returns the process's exit status.
int quendal_main(int argc, char** argv);
