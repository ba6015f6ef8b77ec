#pragma once

#include "zUnavailableDriver.h"

// The driver of MS Access database files; one class per file format (driver ids "msaccess97",
// "msaccess2000", "msaccess2003", "msaccess2007").
class TMSAccessConnection : public TUnavailableDriverConnection
{
public:
    QVR_CLASS(TMSAccessConnection)

    TMSAccessConnection();
};

class TMSAccessConnection97 : public TMSAccessConnection
{
public:
    QVR_CLASS(TMSAccessConnection97)
};

class TMSAccessConnection2000 : public TMSAccessConnection
{
public:
    QVR_CLASS(TMSAccessConnection2000)
};

class TMSAccessConnection2003 : public TMSAccessConnection
{
public:
    QVR_CLASS(TMSAccessConnection2003)
};

class TMSAccessConnection2007 : public TMSAccessConnection
{
public:
    QVR_CLASS(TMSAccessConnection2007)
};
