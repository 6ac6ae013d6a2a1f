#include "app/startup.h"

int main(int argc, char** argv)
{
    return tallyra::runApplication(argc, argv);
}
