/*
 * Checks that the owning wrappers release what they hold exactly once. A counting IUnknown stub
 * lets the ComPtr test read the reference count after each copy, move, As query, put() and reset.
 * The handle test walks through each type's invalid default, a move, a release() that gives
 * ownership up, and a reset that closes.
 */
#include "common/unique_handle_win.h"

#include <gtest/gtest.h>

#include <utility>

namespace hm {
namespace {

// An object that counts its references and answers only IUnknown.
class Counted : public IUnknown {
 public:
  // A successful query hands out an added reference, so each As that succeeds raises the count by
  // one; any other IID leaves *out null.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  // Nothing is deleted at zero: the object lives on the test's stack, so the count can reach 0 and
  // still be read after the last wrapper is gone.
  STDMETHODIMP_(ULONG) Release() override { return --references; }
  ULONG references = 1;  // the creator's
};

TEST(ComPtr, EveryReferenceIsReleasedOnce) {
  Counted object;
  {
    ComPtr<IUnknown> first(&object);  // takes the creator's reference
    EXPECT_EQ(object.references, 1u);
    ComPtr<IUnknown> copy(first);
    EXPECT_EQ(object.references, 2u);
    // A move transfers the pointer with no AddRef or Release, so the count stays at 2 and the
    // source is left empty.
    ComPtr<IUnknown> moved(std::move(copy));
    EXPECT_FALSE(copy);
    EXPECT_EQ(object.references, 2u);
    ComPtr<IUnknown> other;
    EXPECT_EQ(first.As(IID_IUnknown, &other), S_OK);
    EXPECT_EQ(other.get(), &object);
    EXPECT_EQ(object.references, 3u);
    ComPtr<IUnknown> none;
    EXPECT_EQ(first.As(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // A query through an empty wrapper yields E_POINTER.
    EXPECT_EQ(ComPtr<IUnknown>().As(IID_IUnknown, &none), E_POINTER);
    *other.put() = nullptr;  // put() released what `other` held
    EXPECT_EQ(object.references, 2u);
    moved = first;  // the old one released, the new one added
    EXPECT_EQ(object.references, 2u);
    moved.reset();
    EXPECT_EQ(object.references, 1u);
  }
  // Only `first` still holds a reference when the scope ends, and its release takes the count from
  // 1 to 0.
  EXPECT_EQ(object.references, 0u);
}

TEST(UniqueHandles, InvalidValuesAndHandOver) {
  UniqueSocket socket;
  EXPECT_FALSE(socket);
  // Each wrapper tests against its own invalid value: INVALID_SOCKET for the socket, 0 for the
  // provider.
  EXPECT_EQ(socket.get(), INVALID_SOCKET);
  UniqueCryptProvider provider;
  EXPECT_FALSE(provider);
  EXPECT_EQ(provider.get(), HCRYPTPROV{0});
  // put() hands out the address of the empty slot, so the acquiring call writes the new provider
  // straight into the wrapper.
  ASSERT_TRUE(CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  EXPECT_TRUE(provider);

  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  HANDLE raw = event.get();
  UniqueHandle owner(std::move(event));
  EXPECT_FALSE(event);
  EXPECT_EQ(owner.get(), raw);
  // The handle stays open, so SetEvent on the raw value still succeeds.
  HANDLE kept = owner.release();  // handed over: still open
  EXPECT_FALSE(owner);
  EXPECT_TRUE(SetEvent(kept));
  // A temporary takes the handle back and closes it on reset(), so the next SetEvent on the same
  // value fails.
  UniqueHandle(kept).reset();
  EXPECT_FALSE(SetEvent(kept)) << "closed by its owner";

  UniqueBstr text(L"abc");
  EXPECT_EQ(text.length(), 3u);
  *text.put() = SysAllocString(L"de");
  EXPECT_EQ(text.length(), 2u);
  UniqueBstr none(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(none.length(), 0u);
}

}  // namespace
}  // namespace hm
