// Why a chosen firmware file is refused, in the language's words.
#pragma once

#include <QString>

#include "firmware_file_check.h"

// Empty for a usable file.
QString FirmwareFileProblemWords(const FirmwareFileCheck& check);
