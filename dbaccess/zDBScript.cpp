#include "zDBScript.h"

QVR_CLASS_IMPL(TDBScript, TQVRObject)

TDBScript::TDBScript(TDBConnection *AConnection) : Connection(AConnection) {}

TDBScript::~TDBScript() = default;
