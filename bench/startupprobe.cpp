// Quillmate's own main(), compiled here under another name and run unchanged, with the idle
// probe linked in beside it.

#define main quillmateMain
#include "app/main.cpp"
#undef main

int main(int argc, char *argv[])
{
    return quillmateMain(argc, argv);
}
