#pragma once
// Programs the PSoC behind a controller with the image given (a PSoC image or
// a package of them). 0 on success.
int PSOCProgramming(unsigned int ctrlId, unsigned char *psocImage, unsigned long long imageSize);
