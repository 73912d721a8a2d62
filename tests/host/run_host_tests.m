function run_host_tests(mexdir)
end
