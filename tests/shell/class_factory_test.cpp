/*
 * Uses the DLL through its exported functions as a COM client does: ask for a class's factory,
 * create objects from it and query their interfaces. can_unload_now runs through the tests as a
 * leak check, since it turns to S_OK once every factory, object and lock is gone. That state
 * belongs to the whole module, so a test that left a reference behind would upset the ones after
 * it. The fixture supplies a factory of the first-picture class, and com_ref holds the references
 * so they can be dropped at chosen points.
 */
#include "shell/guids.h"
#include "tests/shell/quessel_dll.h"

#include <objidl.h>
#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

namespace {

const quessel_dll& dll() { return quessel_dll::get(); }

TEST(dll, loads_and_exports_the_server_functions)
{
    // Fatal on purpose: without a module handle the checks of its functions mean nothing.
    ASSERT_NE(dll().module, nullptr);
    EXPECT_NE(dll().get_class_object, nullptr);
    EXPECT_NE(dll().can_unload_now, nullptr);
    EXPECT_NE(dll().register_server, nullptr);
    EXPECT_NE(dll().unregister_server, nullptr);
    EXPECT_NE(dll().install, nullptr);
    // Nothing else is exported by name.
    EXPECT_EQ(GetProcAddress(dll().module, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(dll().module, "make_thumbnail"), nullptr);
    // Expects S_OK, so nothing may hold the module yet; loading alone must not count as a
    // reference.
    EXPECT_EQ(dll().can_unload_now(), S_OK);  // right after load
}

TEST(dll_get_class_object, answers_by_class_and_interface)
{
    struct row {
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    const CLSID foreign = {0x7A3F1C52, 0x9E04, 0x4B6D, {0x8A, 0x21, 0x5D, 0x9C, 0x0E, 0x7B, 0x3F, 0x19}};
    const row rows[] = {
        {&clsid_first_picture, &iid_class_factory, S_OK},
        {&clsid_first_picture, &iid_unknown, S_OK},
        {&clsid_first_picture, &iid_thumbnail_provider, E_NOINTERFACE},  // the factory is no provider
        {&clsid_comic, &iid_class_factory, S_OK},
        {&clsid_comic, &iid_thumbnail_provider, E_NOINTERFACE},
        {&clsid_book, &iid_class_factory, S_OK},
        {&clsid_book, &iid_thumbnail_provider, E_NOINTERFACE},
        {&foreign, &iid_class_factory, CLASS_E_CLASSNOTAVAILABLE},  // one byte off
    };
    for (const row& r : rows) {
        // A non-null junk pointer goes in, so the failing rows prove that the function writes null
        // itself and does not just leave the caller's variable untouched.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(dll().get_class_object(*r.clsid, *r.iid, &object), r.expected);
        if (r.expected == S_OK) {
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(dll().can_unload_now(), S_FALSE);  // a factory counts
            // Both interfaces that succeed here derive from IUnknown, so one cast serves to
            // release either. After that the check below expects the module to be free again.
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
        EXPECT_EQ(dll().can_unload_now(), S_OK);
    }
}

struct factory_fixture : testing::Test {
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use factory
        // without checking it.
        ASSERT_EQ(dll().get_class_object(clsid_first_picture, iid_class_factory, factory.out()), S_OK);
    }
    com_ref<IClassFactory> factory;
};

using class_factory = factory_fixture;

TEST_F(class_factory, every_interface_asked_for_gives_the_one_object)
{
    struct row {
        const IID* iid;
        HRESULT expected;
    };
    // The two refused rows matter for counting: an object created and then found to lack the
    // interface must be destroyed, or the last check of this test would find the module still in
    // use.
    const row rows[] = {
        {&iid_thumbnail_provider, S_OK},
        {&iid_initialize_with_stream, S_OK},
        {&iid_extract_image, S_OK},
        {&iid_extract_image2, S_OK},
        {&iid_persist_file, S_OK},
        {&iid_persist, S_OK},
        {&iid_unknown, S_OK},
        // No such face: the object made is freed again.
        {&iid_class_factory, E_NOINTERFACE},
        {&IID_IStream, E_NOINTERFACE},
    };
    for (const row& r : rows) {
        // Any COM interface pointer can be held as IUnknown, which lets one variable take whatever
        // interface the row asks for. It goes out of scope with each row, releasing the object.
        com_ref<IUnknown> object;
        EXPECT_EQ(factory->CreateInstance(nullptr, *r.iid, object.out()), r.expected);
        if (r.expected != S_OK) {
            EXPECT_EQ(object.p, nullptr);
            continue;
        }
        // Both routes' interfaces, whatever it was made as.
        for (const IID* face : {&iid_thumbnail_provider, &iid_initialize_with_stream, &iid_extract_image,
                                &iid_persist_file}) {
            com_ref<IUnknown> answered;
            EXPECT_EQ(object->QueryInterface(*face, answered.out()), S_OK);
        }
    }
    // The fixture's own factory counts as well, so it has to go before the module can report that
    // it may unload.
    factory.reset();
    EXPECT_EQ(dll().can_unload_now(), S_OK);
}

TEST_F(class_factory, refuses_aggregation)
{
    com_ref<IUnknown> object;
    // Any non-null outer object is enough to ask for aggregation, and the factory itself is the
    // nearest one at hand.
    IUnknown* outer = factory.p;
    EXPECT_EQ(factory->CreateInstance(outer, iid_unknown, object.out()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object.p, nullptr);
}

TEST_F(class_factory, counts_objects_and_locks_until_they_go)
{
    // The lock must outlive the factory it was taken through. It is given back below through a
    // second factory, which works only because locks are counted for the module and not for one
    // factory.
    factory->LockServer(TRUE);
    factory.reset();
    EXPECT_EQ(dll().can_unload_now(), S_FALSE);  // the lock alone keeps the module

    com_ref<IClassFactory> again;
    ASSERT_EQ(dll().get_class_object(clsid_first_picture, iid_class_factory, again.out()), S_OK);
    again->LockServer(FALSE);
    com_ref<IThumbnailProvider> provider;
    ASSERT_EQ(again->CreateInstance(nullptr, iid_thumbnail_provider, provider.out()), S_OK);
    // Dropping the factory leaves the provider as the last thing that counts, so S_FALSE here can
    // come from nothing else.
    again.reset();
    EXPECT_EQ(dll().can_unload_now(), S_FALSE);  // the object alone keeps the module
    provider.reset();
    EXPECT_EQ(dll().can_unload_now(), S_OK);
}

TEST_F(class_factory, objects_answer_their_faces_and_nothing_else)
{
    com_ref<IThumbnailProvider> provider;
    ASSERT_EQ(factory->CreateInstance(nullptr, iid_thumbnail_provider, provider.out()), S_OK);
    com_ref<IInitializeWithStream> init;
    ASSERT_EQ(provider->QueryInterface(iid_initialize_with_stream, init.out()), S_OK);
    // Going to another interface and back must give the first pointer again, which shows that both
    // are faces of one object.
    com_ref<IThumbnailProvider> back;
    ASSERT_EQ(init->QueryInterface(iid_thumbnail_provider, back.out()), S_OK);
    EXPECT_EQ(back.p, provider.p);
    for (const IID* foreign : {&iid_class_factory, &IID_IStream, &IID_IShellItem}) {
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(init->QueryInterface(*foreign, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }

    com_ref<IExtractImage2> extractor;
    ASSERT_EQ(factory->CreateInstance(nullptr, iid_extract_image2, extractor.out()), S_OK);
    com_ref<IPersistFile> file;
    ASSERT_EQ(extractor->QueryInterface(iid_persist_file, file.out()), S_OK);
    // Zeroed first, so an answer that wrote nothing could not compare equal to the class expected.
    CLSID clsid = {};
    EXPECT_EQ(file->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(same_guid(clsid, clsid_first_picture));
    // Each class's objects name the class they were made for.
    for (const CLSID* served : {&clsid_comic, &clsid_book}) {
        com_ref<IClassFactory> other_factory;
        ASSERT_EQ(dll().get_class_object(*served, iid_class_factory, other_factory.out()), S_OK);
        com_ref<IPersistFile> other_file;
        ASSERT_EQ(other_factory->CreateInstance(nullptr, iid_persist_file, other_file.out()), S_OK);
        EXPECT_EQ(other_file->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(same_guid(clsid, *served));
        com_ref<IThumbnailProvider> other_provider;
        EXPECT_EQ(other_factory->CreateInstance(nullptr, iid_thumbnail_provider, other_provider.out()), S_OK);
    }
    // For IPersistFile S_FALSE would mean "unchanged since the last save", a claim about a state
    // these objects do not offer.
    EXPECT_EQ(file->IsDirty(), E_NOTIMPL);  // not S_FALSE
    EXPECT_EQ(file->Save(L"x", TRUE), E_NOTIMPL);
}

}  // namespace
