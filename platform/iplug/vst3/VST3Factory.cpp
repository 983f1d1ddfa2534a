// The one-class VST3 factory: class information records and guarded instance creation.
#include "platform/iplug/vst3/VST3Factory.h"

#include "platform/iplug/vst3/VST3Ids.h"
#include "platform/iplug/vst3/VST3Strings.h"

#include <cstring>
#include <type_traits>

using namespace Steinberg;

namespace iplug
{
VST3Factory::VST3Factory(const VST3ClassDescription& description, CreateFunction create, ReleaseHook onLastRelease)
  : mDescription(description), mCreate(create), mOnLastRelease(onLastRelease)
{
}

bool VST3Factory::TryAddRef()
{
  // A failed exchange reloads count, so the loop tests for zero again before each try. If count
  // was read as 1 and another thread's release() takes it to 0 first, the exchange fails, count
  // becomes 0 and the result is false.
  uint32 count = mRefCount.load();
  while (count != 0)
    if (mRefCount.compare_exchange_weak(count, count + 1))
      return true;
  return false;
}

tresult PLUGIN_API VST3Factory::queryInterface(const TUID queried, void** obj)
{
  if (obj == nullptr)
    return kInvalidArgument;
  // Each factory interface extends the one before it, so a single IPluginFactory3 pointer serves
  // all four ids.
  if (SameId(queried, FUnknown::iid) || SameId(queried, IPluginFactory::iid) || SameId(queried, IPluginFactory2::iid) ||
      SameId(queried, IPluginFactory3::iid))
  {
    addRef();
    *obj = static_cast<IPluginFactory3*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API VST3Factory::addRef() { return ++mRefCount; }

uint32 PLUGIN_API VST3Factory::release()
{
  // Kept in a local because the member is gone after delete this, yet the new count must still be
  // returned.
  const uint32 count = --mRefCount;
  if (count == 0)
  {
    // The count is already zero while the hook runs, so a concurrent TryAddRef() fails instead of
    // reviving the factory.
    if (mOnLastRelease)
      mOnLastRelease(this);
    delete this;
  }
  return count;
}

tresult PLUGIN_API VST3Factory::getFactoryInfo(PFactoryInfo* info)
{
  if (info == nullptr)
    return kInvalidArgument;
  CopyToField(info->vendor, mDescription.vendor);
  CopyToField(info->url, mDescription.url);
  CopyToField(info->email, mDescription.email);
  info->flags = mDescription.factoryFlags;
  return kResultOk;
}

namespace
{
// The three class records share their first fields; the two newer ones add the same extended fields.
template <typename Info> tresult FillClassInfo(const VST3ClassDescription& description, int32 index, Info* info)
{
  // Index 0 is the only valid one, matching countClasses().
  if (info == nullptr || index != 0)
    return kInvalidArgument;
  std::memcpy(info->cid, description.cid, sizeof(TUID));
  info->cardinality = description.cardinality;
  CopyToField(info->category, description.category);
  // The field's character type picks the CopyToField overload: 8-bit fields are cut as UTF-8, the
  // 16-bit ones of PClassInfoW are converted to UTF-16.
  CopyToField(info->name, description.name);
  // Must stay if constexpr: PClassInfo lacks these fields, so an ordinary if would not compile for
  // it.
  if constexpr (!std::is_same_v<Info, PClassInfo>)
  {
    info->classFlags = description.classFlags;
    CopyToField(info->subCategories, description.subCategories);
    CopyToField(info->vendor, description.classVendor);
    CopyToField(info->version, description.version);
    CopyToField(info->sdkVersion, description.sdkVersion);
  }
  return kResultOk;
}
}  // namespace

tresult PLUGIN_API VST3Factory::getClassInfo(int32 index, PClassInfo* info)
{
  return FillClassInfo(mDescription, index, info);
}

tresult PLUGIN_API VST3Factory::getClassInfo2(int32 index, PClassInfo2* info)
{
  return FillClassInfo(mDescription, index, info);
}

tresult PLUGIN_API VST3Factory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
  return FillClassInfo(mDescription, index, info);
}

tresult PLUGIN_API VST3Factory::createInstance(FIDString cid, FIDString queried, void** obj)
{
  if (obj == nullptr)
    return kInvalidArgument;
  *obj = nullptr;
  // Both ids are 16 raw bytes despite the string type and may contain zeros, so they must not be
  // handled as text.
  if (cid == nullptr || queried == nullptr || !SameId(cid, mDescription.cid))
    return kInvalidArgument;
  FUnknown* instance = mCreate ? mCreate(nullptr) : nullptr;
  if (instance == nullptr)
    return kOutOfMemory;
  // The host asks for the interface it wants; the creation reference is handed back either way.
  const tresult result = instance->queryInterface(queried, obj);
  // After a successful query the host's reference keeps the instance alive; after a failed one
  // nothing here holds it any longer.
  instance->release();
  if (result != kResultOk)
    *obj = nullptr;
  // Whatever failure code the instance gave, the host sees kNoInterface and a null pointer.
  return result == kResultOk ? kResultOk : kNoInterface;
}

// The context is neither stored nor referenced.
tresult PLUGIN_API VST3Factory::setHostContext(FUnknown* context) { return kResultOk; }
}  // namespace iplug
