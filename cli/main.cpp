/*
 * Hands the command line to quendal_main and returns its exit status.
 */
#include "cli/quendal.h"

int main(int argc, char** argv) {
    return quendal_main(argc, argv);
}
