# integer parameters
nsense Relay_sense 1 -1 1 1
# real parameters
famp Step_amplitude 2.0 -1e6 1e6 2.0 N
tdelay Step_time 0.25 0 1e6 0.25 s
mass Mass 1.5 0 1e6 1.5 kg
# text parameters
tag Source_label step step
