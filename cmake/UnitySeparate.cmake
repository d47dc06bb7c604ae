# Files compiled on their own when an archive's files are compiled in
# batches (KELVO_UNITY_BUILD): each defines, in its anonymous namespace, a
# name that another file of its archive defines too (or declares a type
# another header of its archive declares apart), which one batch cannot hold
# twice.
set(KELVO_UNITY_SEPARATE
  camera/acqmem/SpoolHeader.cpp
  camera/acqmem/format/KmfSpooler.cpp
  camera/api/AmplifierCalls.cpp
  camera/api/CameraFileRoutines.cpp
  camera/api/CropCalls.cpp
  camera/api/DiagnosticRoutines.cpp
  camera/api/DualExposureCalls.cpp
  camera/api/ImageRetrieval.cpp
  camera/api/RandomTrackCalls.cpp
  camera/api/SaveImage.cpp
  camera/api/TimingCalls.cpp
  camera/api/TrackCalls.cpp
  camera/controller/MicroAcquisition.cpp
  camera/controller/MicroAnalogue.cpp
  camera/controller/MicroDDGLite.cpp
  camera/controller/MicroEMGain.cpp
  camera/controller/MicroExposure.cpp
  camera/controller/MicroGain.cpp
  camera/controller/MicroGating.cpp
  camera/controller/MicroHeadRegisters.cpp
  camera/controller/MicroHeadStore.cpp
  camera/controller/MicroI2C.cpp
  camera/controller/MicroPrepareGating.cpp
  camera/controller/MicroRetrieval.cpp
  camera/controller/MicroSequencer.cpp
  camera/controller/MicroTemperatureCircuit.cpp
  camera/controller/MicroTimingChip.cpp
  camera/controller/features/MicroGatrixTiming.cpp
  camera/controller/features/MicroPrepare.cpp
  camera/controller/features/MicroSensorCompensationLoad.cpp
  camera/controller/features/MicroSpeedIndex.cpp
  camera/core/utility/FunctionTimeDebugger.cpp
  camera/ddg/USBGatrixDDGCommInterface.cpp
  camera/gating/GatrixPreparation.cpp
  camera/generator/PatternLoopBlockText.cpp
  camera/generator/PatternLoopCountNames.cpp
  camera/generator/PatternProgram.cpp
  camera/generator/PatternSetup.cpp
  camera/generator/TrackGeometry.cpp
  camera/head/GatrixEEPROMPropertyWrapper.cpp
  camera/headconfig/EEFalcorDataSettings.cpp
  camera/headconfig/EEFalcorDataWrite.cpp
  camera/image/TCalibImageData.cpp
  camera/image/TCropSave.cpp
  camera/image/TICCDSave.cpp
  camera/image/TShutter.cpp
  camera/params/DataRotate.cpp
  camera/pattern/RandomTrackRepeat.cpp
  camera/routines/AdditionalDataRoutines.cpp
  camera/spectrograph/Corvella.cpp
  camera/spectrograph/CorvellaAccessories.cpp
  camera/spectrograph/CorvellaSlit.cpp
  camera/spectrograph/CorvellaWave.cpp
  camera/spectrograph/attached/EEPROMDataState.cpp
  camera/spectrograph/attached/VRMControlMotion.cpp
  featurecore/core/KTCoreDebugOutput.cpp
  spectrograph/outside/KelvoPexarCorvellaEeprom.cpp
  spectrograph/outside/KelvoPexarHaldenEeprom.cpp
  spectrograph/outside/PexarControlI2C.cpp
)
# The property is set where the file's archive is defined: the nearest
# folder above the file that has a CMakeLists.txt.
foreach(file IN LISTS KELVO_UNITY_SEPARATE)
  get_filename_component(dir ${CMAKE_SOURCE_DIR}/${file} DIRECTORY)
  while(NOT EXISTS ${dir}/CMakeLists.txt)
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
