// The object every class makes, through the real DLL: one identity whatever
// it was made as, both routes from any of its faces, and the route fixed by
// the first initialiser.
#include "shell/guids.h"
#include "shell/handler_classes.h"
#include "tests/shell/quessel_dll.h"
#include "tests/shell/shell_support.h"

#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zip_testing;

struct named_iid {
    const IID* iid;
    const char* name;
};

// What a host may create the object as, and every interface it answers.
const named_iid interfaces[] = {
    {&iid_unknown, "IUnknown"},
    {&iid_initialize_with_stream, "IInitializeWithStream"},
    {&iid_thumbnail_provider, "IThumbnailProvider"},
    {&iid_persist, "IPersist"},
    {&iid_persist_file, "IPersistFile"},
    {&iid_extract_image, "IExtractImage"},
    {&iid_extract_image2, "IExtractImage2"},
};


ULONG references(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Its picture is large enough to look like a cover: the book class shows
// it too.
const bytes& picture_archive()
{
    static const bytes archive = archive_of({stored("Thumbs.db", "x"), deflated("p.png", solid_png(128, 64, bgra(5, 6, 7, 0)))});
    return archive;
}

// A new object of the class, made as iid.
void create(const CLSID& clsid, const IID& iid, com_ref<IUnknown>& object)
{
    com_ref<IClassFactory> factory;
    ASSERT_EQ(quessel_dll::get().get_class_object(clsid, iid_class_factory, factory.out()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, iid, object.out()), S_OK);
    ASSERT_NE(object.p, nullptr);
}

template <typename T>
void face_of(IUnknown* object, const IID& iid, com_ref<T>& face)
{
    ASSERT_EQ(object->QueryInterface(iid, face.out()), S_OK);
    ASSERT_NE(face.p, nullptr);
}

// Every face of one object, each asked for by the interface a host asks
// for it by.
struct all_faces {
    com_ref<IInitializeWithStream> init;
    com_ref<IThumbnailProvider> provider;
    com_ref<IPersist> persist;
    com_ref<IPersistFile> file;
    com_ref<IExtractImage> extractor;
    com_ref<IExtractImage2> dated;

    explicit all_faces(IUnknown* object)
    {
        face_of(object, iid_initialize_with_stream, init);
        face_of(object, iid_thumbnail_provider, provider);
        face_of(object, iid_persist, persist);
        face_of(object, iid_persist_file, file);
        face_of(object, iid_extract_image, extractor);
        face_of(object, iid_extract_image2, dated);
    }
};

struct thumbnail_handler : testing::Test {
    void TearDown() override { EXPECT_EQ(quessel_dll::get().can_unload_now(), S_OK); }
};

// Each class, made as each interface, gives a thumbnail by either route,
// names its class and keeps COM's identity rules across every face.
TEST_F(thumbnail_handler, every_class_made_as_any_interface_serves_both_routes)
{
    temp_file archive(picture_archive());
    for (size_t c = 0; c < handler_class_count; ++c) {
        const handler_class& served = handler_classes[c];
        for (const named_iid& made_as : interfaces) {
            SCOPED_TRACE(testing::Message() << served.feature << " made as " << made_as.name);
            {
                com_ref<IUnknown> object;
                create(served.clsid, *made_as.iid, object);
                all_faces f(object.p);
                com_ref<IStream> stream;
                stream.p = memory_istream(picture_archive());
                ASSERT_EQ(f.init->Initialize(stream.p, STGM_READ), S_OK);
                HBITMAP bitmap = nullptr;
                WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
                EXPECT_EQ(f.provider->GetThumbnail(16, &bitmap, &alpha), S_OK);
                bitmap_ref owned(bitmap);
                EXPECT_EQ(dib_of(bitmap).width, 16);
                EXPECT_EQ(alpha, WTSAT_ARGB);
            }
            {
                com_ref<IUnknown> object;
                create(served.clsid, *made_as.iid, object);
                all_faces f(object.p);
                CLSID clsid = {};
                EXPECT_EQ(f.persist->GetClassID(&clsid), S_OK);
                EXPECT_TRUE(same_guid(clsid, served.clsid));
                ASSERT_EQ(f.file->Load(archive.path.c_str(), STGM_READ), S_OK);
                wchar_t location[MAX_PATH];
                DWORD priority = 0, flags = 0;
                SIZE box = {10, 10};
                ASSERT_EQ(f.extractor->GetLocation(location, MAX_PATH, &priority, &box, 32, &flags), S_OK);
                HBITMAP bitmap = nullptr;
                EXPECT_EQ(f.extractor->Extract(&bitmap), S_OK);
                bitmap_ref owned(bitmap);
                EXPECT_EQ(dib_of(bitmap).width, 10);
                FILETIME stamp = {};
                EXPECT_EQ(f.dated->GetDateStamp(&stamp), S_OK);
            }
        }
    }
}

TEST_F(thumbnail_handler, keeps_com_identity_across_every_face)
{
    for (size_t c = 0; c < handler_class_count; ++c) {
        for (const named_iid& made_as : interfaces) {
            SCOPED_TRACE(testing::Message() << handler_classes[c].feature << " made as " << made_as.name);
            com_ref<IUnknown> object;
            create(handler_classes[c].clsid, *made_as.iid, object);
            com_ref<IUnknown> identity;
            face_of(object.p, iid_unknown, identity);
            for (const named_iid& a : interfaces) {
                SCOPED_TRACE(a.name);
                com_ref<IUnknown> face_a;
                face_of(object.p, *a.iid, face_a);
                // The same IUnknown from every face, every time.
                com_ref<IUnknown> unknown;
                face_of(face_a.p, iid_unknown, unknown);
                EXPECT_EQ(unknown.p, identity.p);
                // Reflexive: a face asked for itself is itself.
                com_ref<IUnknown> itself;
                face_of(face_a.p, *a.iid, itself);
                EXPECT_EQ(itself.p, face_a.p);
                for (const named_iid& b : interfaces) {
                    // Symmetric and transitive: from a to b and back is a,
                    // and b reached through a is b reached from the object.
                    com_ref<IUnknown> face_b, back, direct_b;
                    face_of(face_a.p, *b.iid, face_b);
                    face_of(face_b.p, *a.iid, back);
                    face_of(object.p, *b.iid, direct_b);
                    EXPECT_EQ(back.p, face_a.p) << b.name;
                    EXPECT_EQ(face_b.p, direct_b.p) << b.name;
                }
                for (const IID* foreign : {&iid_class_factory, &IID_IStream, &IID_IShellItem}) {
                    void* none = reinterpret_cast<void*>(1);
                    EXPECT_EQ(face_a->QueryInterface(*foreign, &none), E_NOINTERFACE);
                    EXPECT_EQ(none, nullptr);
                }
            }
            // Every reference handed out above went back.
            identity.reset();
            EXPECT_EQ(references(object.p), 1u);
        }
    }
}

// A host that starts one route and calls the other gets E_UNEXPECTED, no
// bitmap, and the object takes nothing from that call; the route it
// started goes on working.
TEST_F(thumbnail_handler, the_first_initialiser_picks_the_route)
{
    temp_file archive(picture_archive());
    enum step { initialize, load, get_thumbnail, get_location, extract, get_date_stamp };
    struct row {
        const char* what;
        step first;
        step then;
        HRESULT expected;
    };
    const row rows[] = {
        {"Load, then GetThumbnail", load, get_thumbnail, E_UNEXPECTED},
        {"Load, then Initialize", load, initialize, E_UNEXPECTED},
        {"Initialize, then Extract", initialize, extract, E_UNEXPECTED},
        {"Initialize, then Load", initialize, load, E_UNEXPECTED},
        {"Initialize, then GetLocation", initialize, get_location, E_UNEXPECTED},
        {"Initialize, then GetDateStamp", initialize, get_date_stamp, E_UNEXPECTED},
        // Before either, as the routes have always answered.
        {"GetThumbnail alone", get_thumbnail, get_thumbnail, E_UNEXPECTED},
        {"Extract alone", extract, extract, E_FAIL},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        com_ref<IUnknown> object;
        create(clsid_first_picture, iid_unknown, object);
        all_faces f(object.p);
        IInitializeWithStream* init = f.init.p;
        IThumbnailProvider* provider = f.provider.p;
        IPersistFile* file = f.file.p;
        IExtractImage2* extractor = f.dated.p;
        com_ref<IStream> first_stream, second_stream;
        first_stream.p = memory_istream(picture_archive());
        second_stream.p = memory_istream(picture_archive());
        wchar_t location[MAX_PATH];
        for (wchar_t& c : location)
            c = L'#';
        const std::wstring other_path = archive.path + L".other";

        auto call = [&](step s, IStream* stream, const wchar_t* path, HBITMAP& bitmap) -> HRESULT {
            DWORD priority = 0, flags = 0;
            SIZE box = {10, 10};
            FILETIME stamp = {};
            switch (s) {
            case initialize: return init->Initialize(stream, STGM_READ);
            case load: return file->Load(path, STGM_READ);
            case get_thumbnail: return provider->GetThumbnail(16, &bitmap, nullptr);
            case get_location: return extractor->GetLocation(location, MAX_PATH, &priority, &box, 32, &flags);
            case extract: return extractor->Extract(&bitmap);
            case get_date_stamp: return extractor->GetDateStamp(&stamp);
            }
            return E_FAIL;
        };
        HBITMAP first_bitmap = nullptr;
        const HRESULT first = call(r.first, first_stream.p, archive.path.c_str(), first_bitmap);
        bitmap_ref first_owned(first_bitmap);
        if (r.first == initialize || r.first == load) {
            ASSERT_EQ(first, S_OK);
        }
        const ULONG held_before = references(second_stream.p);
        HBITMAP bitmap = nullptr;
        EXPECT_EQ(call(r.then, second_stream.p, other_path.c_str(), bitmap), r.expected);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(references(second_stream.p), held_before);  // the refused stream is not taken
        if (r.then == get_location) {
            EXPECT_EQ(location[0], L'#');  // nothing written
        }

        // The route taken still gives its thumbnail, from what it was given.
        HBITMAP later = nullptr;
        if (r.first == initialize) {
            EXPECT_EQ(provider->GetThumbnail(16, &later, nullptr), S_OK);
        } else if (r.first == load) {
            DWORD priority = 0, flags = 0;
            SIZE box = {10, 10};
            ASSERT_EQ(extractor->GetLocation(location, MAX_PATH, &priority, &box, 32, &flags), S_OK);
            EXPECT_EQ(std::wstring(location), archive.path);  // the first path, not the refused one
            EXPECT_EQ(extractor->Extract(&later), S_OK);
        }
        bitmap_ref later_owned(later);
    }
}

}  // namespace
