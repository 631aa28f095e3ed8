#pragma once

#include <QString>

// The path of the external ffmpeg program, or an empty string. Searches, in
// order, the application's folder, /opt/homebrew/bin, /usr/local/bin,
// /opt/local/bin and then the PATH; a candidate counts only when it is an
// executable regular file. Nothing is cached: every call searches again.
QString findFfmpeg();
