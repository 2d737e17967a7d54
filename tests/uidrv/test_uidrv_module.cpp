// The deliverable as the hosts load it: exactly the entry points are exported, and they answer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "uidrv_test_util.h"

namespace {

using namespace uidrvtest;

// Each test opens the module fresh in SetUp and closes it in TearDown, so no symbol looked up in a
// test outlives the handle it came from.
class Module : public nxtest::RootTest {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every undefined symbol while loading, so a missing dependency fails here
    // rather than at a later call; RTLD_LOCAL keeps the module's symbols out of the global
    // namespace, so they are reached only through handle_.
    handle_ = dlopen(NX_UIDRV_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <typename F>
  F entry(const char* name) {
    // Yields a null pointer when the name is not exported; the callers below call the result
    // unchecked.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(Module, ExportsTheEntryPointsOnly) {
  for (const char* name :
       {"DrvDocumentPropertySheets", "DrvDevicePropertySheets", "DrvConvertDevMode", "DrvDocumentProperties",
        "DrvAdvancedDocumentProperties", "PrinterProperties", "DevQueryPrintEx", "UI_PropSheets",
        "DrvUpgradePrinter", "DrvPrinterEvent", "DrvDocumentEvent", "DrvDeviceCapabilities"})
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  // A null lookup shows that none of these names is exported.
  for (const char* hidden :
       {"PSUI_FillUiData", "MISC_SetPrinterInfo", "MT2NOX", "SetDefaultDevMode", "OpenPrinter"})
    EXPECT_EQ(dlsym(handle_, hidden), nullptr) << hidden;
}

TEST_F(Module, ThePrinterEventFillsThePrinterDataThroughTheModule) {
  write_settings(u"nx Laser", network_model());
  add_queue(u"Office", u"nx Laser");
  auto event = entry<PFN_DrvPrinterEvent>("DrvPrinterEvent");
  auto caps = entry<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
  auto upgrade = entry<PFN_DrvUpgradePrinter>("DrvUpgradePrinter");
  auto document = entry<PFN_DrvDocumentEvent>("DrvDocumentEvent");
  // The event writes the queue's printer data; the checks that follow read what it wrote.
  ASSERT_TRUE(event(const_cast<LPWSTR>(u"Office"), PRINTER_EVENT_ATTRIBUTES_CHANGED, 0, 0));
  Printer p(u"Office");
  EXPECT_EQ(dword_value(p.get(), u"DriverFeature"), 0x09014000u);
  EXPECT_EQ(caps(p.get(), const_cast<LPWSTR>(u"Office"), DC_BINS, nullptr, nullptr), 4u);
  DRIVER_UPGRADE_INFO_1 info{const_cast<LPWSTR>(u"Office"), nullptr};
  EXPECT_TRUE(upgrade(1, reinterpret_cast<BYTE*>(&info)));
  // The same buffer passed as level 2 is refused; only level 1 succeeds.
  EXPECT_FALSE(upgrade(2, reinterpret_cast<BYTE*>(&info)));
  // Events 1 through 10 each answer 1, while 11, the first number past them, answers 0.
  for (int e = 1; e <= 10; ++e) EXPECT_EQ(document(p.get(), nullptr, e, 0, nullptr, 0, nullptr), 1) << e;
  EXPECT_EQ(document(p.get(), nullptr, 11, 0, nullptr, 0, nullptr), 0);
}

}  // namespace
