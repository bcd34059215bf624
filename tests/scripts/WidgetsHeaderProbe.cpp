// Built only by the NoWidgets tests, with the flags of a library without
// windows: must fail on the stand-in's message.
#include <QtWidgets/QWidget>
