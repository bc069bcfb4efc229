# The digital zoom scaler's sources, joined to the zoom library.
set(zoom_scaler_sources scale_image2.cpp scale_image2_kernels.cpp scale_image2_yuy2.cpp)
# The weights round after every single-precision step; a fused multiply-add
# would round once and change pictures.
set_source_files_properties(scale_image2.cpp scale_image2_kernels.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
