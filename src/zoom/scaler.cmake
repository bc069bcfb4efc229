# The digital zoom scaler's sources, joined to the zoom library.
set(zoom_scaler_sources scale_image2.cpp scale_image2_kernels.cpp)
