#pragma once

// What became of a recorder's frames handed to the open take: joined it;
// waiting, nothing changed, while the document is locked elsewhere; or
// nowhere to go, the take being gone or full.
enum class TakePublish { Published, Busy, Gone };
