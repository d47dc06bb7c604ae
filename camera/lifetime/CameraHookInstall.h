// Installs the calls that lower code makes upwards (CameraHooks.h): the
// library's load hook runs it before anything else, and a program that links
// the camera's archives itself runs it at start-up.
#ifndef KELVO_LIFETIME_CAMERAHOOKINSTALL_H
#define KELVO_LIFETIME_CAMERAHOOKINSTALL_H

void InstallCameraHooks();

#endif
