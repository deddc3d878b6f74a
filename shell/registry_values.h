#pragma once

#include <windows.h>

// The registry steps that registration and the installer's custom actions
// share, on keys below root.

// Creates root\key and sets one string value in it (name null: the default).
HRESULT set_string(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* data);

// Reads root\key's default value into held when it is a string of at most 39
// characters (a CLSID's length), and says so; held is empty otherwise.
// has_value: whether the key has a default value at all, of whatever type
// or length.
bool read_default_string(HKEY root, const wchar_t* key, wchar_t (&held)[40], bool& has_value);

// Deletes root\key when it holds nothing at all: no value, no subkey.
void delete_if_empty(HKEY root, const wchar_t* key);
