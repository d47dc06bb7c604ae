// The routine the bring-up sends a Falcor Ultra's Camera Link output
// settings with (it is not exported): the registers of the engine FPGA each
// setting goes to, the ranges, and a failed write that stops the rest.
#include "ReadoutFixture.h"
#include "ReadoutSpeedRoutines.h"

namespace {

class CameraLinkSettingsTest : public ReadoutTest {
 protected:
  static constexpr unsigned kEngine = 0x70;
  std::vector<TI2CWrite> Writes(std::size_t before) { return WritesSince(Camera(), before); }
  std::size_t Now() { return I2CWrites(Camera().Records()).size(); }
};

TEST_F(CameraLinkSettingsTest, SettingsGoToTheirRegistersAndStopAtAFailedWrite) {
  Head(kFalcorUltra);
  std::size_t before = Now();
  ASSERT_EQ(ktsys_SetCameraLinkSettings(3, 16, 1024), STATUS_SUCCESS);
  EXPECT_EQ(Writes(before), (std::vector<TI2CWrite>{
                                {kEngine, {0xBC, 3}}, {kEngine, {0xBD, 16}}, {kEngine, {0xBF, 0xFF, 0x03}}}));
  before = Now();
  ASSERT_EQ(ktsys_SetCameraLinkSettings(0, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(Writes(before).back(), (TI2CWrite{kEngine, {0xBF, 0xFF, 0xFF}})) << "a length of 0 wraps";

  struct Case {
    int mode, gap, length;
    unsigned int code;
  };
  before = Now();
  for (const Case& c : {Case{4, 0, 0, STATUS_PARAM1_INVALID}, Case{-1, 0, 0, STATUS_PARAM1_INVALID},
                        Case{3, 256, 0, STATUS_PARAM2_INVALID}, Case{3, -1, 0, STATUS_PARAM2_INVALID},
                        Case{3, 16, 4097, STATUS_PARAM3_INVALID}, Case{3, 16, -1, STATUS_PARAM3_INVALID}})
    EXPECT_EQ(ktsys_SetCameraLinkSettings(c.mode, c.gap, c.length), c.code) << c.mode << " " << c.gap << " " << c.length;
  EXPECT_TRUE(Writes(before).empty());

  // The camera acknowledges no write.
  Camera().Sim().inject_error(Camera().Device(), USBSIM_OP_CONTROL, 0xB8, USBSIM_EIO, -1);
  EXPECT_EQ(ktsys_SetCameraLinkSettings(3, 16, 1024), STATUS_I2C_TRANSFER_FAILED);
  Camera().Sim().clear_errors();
  for (const TI2CWrite& w : Writes(before)) EXPECT_EQ(w.bytes.front(), 0xBC) << "nothing after the failed first write";
}

TEST_F(CameraLinkSettingsTest, HeadsWithoutTheOutputRefuseBeforeTheRanges) {
  Head();
  EXPECT_EQ(ktsys_SetCameraLinkSettings(9, 999, 9999), STATUS_UNSUPPORTED);
}

}  // namespace
