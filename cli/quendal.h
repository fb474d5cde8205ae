// The program's main routine and its console reporter.
#pragma once

// Writes "\nError opening file: " and the message for a table status code
// (DBF_CANT_OPEN and DBF_NOT_DBASE name the file) to standard output.
void report_table_error(int code, const char* name);

// The whole run: banner, command line, the walk through the table, closing
// message. Returns the process's exit status.
int quendal_main(int argc, char** argv);
