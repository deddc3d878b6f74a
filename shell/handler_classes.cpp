/*
 * Holds the table of served classes and finds its rows by CLSID, by rule or by extension, each
 * with a linear scan that returns the first match. The results refer into the static table, so
 * callers never free them.
 */
#include "shell/handler_classes.h"

#include "shell/guids.h"

// Places left out of the eight extensions are zeroed, and their null name ends the list. The first
// row is also what class_of returns for a rule that no row has.
const handler_class handler_classes[] = {
    {clsid_first_picture, job::cover_rule::first_picture, 101, L"Quessel", L"zip_thumbnails",
     {{L".zip", true, true}, {L".rar", false, false}, {L".7z", false, false}, {L".tar", false, false}}},
    {clsid_comic, job::cover_rule::comic, 102, L"Quessel comic covers", L"cbz_covers",
     {{L".cbz", false, false}, {L".cbr", false, false}, {L".cb7", false, false}, {L".cbt", false, false}}},
    {clsid_book, job::cover_rule::book, 103, L"Quessel book covers", L"epub_covers", {{L".epub", false, false}}},
};
const size_t handler_class_count = sizeof handler_classes / sizeof handler_classes[0];

const handler_class* class_of(REFCLSID clsid)
{
    for (const handler_class& c : handler_classes)
        if (same_guid(c.clsid, clsid))
            return &c;
    return nullptr;
}

const handler_class& class_of(job::cover_rule rule)
{
    for (const handler_class& c : handler_classes)
        if (c.rule == rule)
            return c;
    return handler_classes[0];
}

const handler_class* class_for_extension(const wchar_t* extension)
{
    if (extension == nullptr)
        return nullptr;
    const int length = lstrlenW(extension);
    for (const handler_class& c : handler_classes) {
        for (const served_extension& e : c.extensions) {
            if (e.name == nullptr)
                break;
            // Equal lengths are required first, then letter case is ignored: ".ZIP" finds the
            // first row, ".zipx" finds none.
            if (lstrlenW(e.name) == length && CompareStringOrdinal(e.name, length, extension, length, TRUE) == CSTR_EQUAL)
                return &c;
        }
    }
    return nullptr;
}
