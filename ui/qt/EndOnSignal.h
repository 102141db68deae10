#pragma once

namespace drelvan {

class TForm1;

// SIGTERM, SIGINT and SIGHUP end the window the way a close does, except that a running job is
// asked to stop at its next safe point first: the handler only writes to a pipe, and the
// window's own thread does the rest. Installed once; a signal the program was started with
// ignored stays ignored.
void EndOnSignal(TForm1& form);

}  // namespace drelvan
