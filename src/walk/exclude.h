// Which folders --exclude, --max-depth and --one-file-system leave out.
#pragma once

// Whether Text matches Glob: '*' any bytes, '?' one, "[...]" one of a set
// ("[!...]" or "[^...]" one not of it, "a-z" a range). With Slashes, Text is
// a path with '/' between names, '/' or '\' in Glob stands for it, and no
// wildcard matches it. Bytes are compared as they are.
bool MatchesGlob(const char* Glob, const char* Text, bool Slashes);

// Whether the folder Name, whose path below the start folder is Rel ('/'
// between names), matches one of the globs of --exclude, compared as the
// host tells names apart.
bool IsExcluded(const char* Name, const char* Rel);
