// The start-up tests' helpers (tvse runs, fake stubs, Info-ZIP archives), shared with these tests.
#include "../startup/startup_fixture.cpp"
