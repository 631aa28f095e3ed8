/*
 * Hands the process arguments to runReziVarivo and returns its exit code.
 */
#include "Startup.h"

int main(int argc, char* argv[])
{
    return runReziVarivo(argc, argv);
}
