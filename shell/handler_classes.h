#pragma once

#include "job/cover_rule.h"

#include <windows.h>

// The classes this module serves, one a row: what COM is asked for
// (DllGetClassObject), the rule its objects follow, the name and the
// extensions registration writes, and the package feature that installs
// them. A class is added by adding its row (and its string resource).

// An extension a class is registered for.
struct served_extension {
    const wchar_t* name;       // ".zip"; null ends the list
    bool program_id_required;  // registration fails when the extension names no ProgID
    bool zip_covers;           // served by the comic class instead when the user opts in to zip covers
};

struct handler_class {
    CLSID clsid;
    job::cover_rule rule;
    UINT friendly_name_id;         // the string resource registration writes
    const wchar_t* friendly_name;  // what that resource holds
    const wchar_t* feature;        // the package's feature for it
    served_extension extensions[8];  // the first with a null name ends them
};

extern const handler_class handler_classes[];
extern const size_t handler_class_count;

// The row of a CLSID, or null for one this module does not serve.
const handler_class* class_of(REFCLSID clsid);
// The row of a rule; every rule has one.
const handler_class& class_of(job::cover_rule rule);
// The class an extension is registered for by default (the extension's
// letter case ignored), or null for one no class serves.
const handler_class* class_for_extension(const wchar_t* extension);
