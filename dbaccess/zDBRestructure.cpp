#include "zDBRestructure.h"

QVR_CLASS_IMPL(TDBRestructure, TQVRLogger)

TDBRestructure::TDBRestructure(TDBConnection *AConnection) : Connection(AConnection) {}

TDBRestructure::~TDBRestructure() = default;
